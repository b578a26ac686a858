# frozen_string_literal: true

require 'json'

module Reports
  class Summary
    attr_reader :title, :rows

    DEFAULTS = { format: :text, width: 80 }.freeze

    def initialize(title, rows = [], **opts)
      @title = title
      @rows = rows
      @opts = DEFAULTS.merge(opts)
      @@count ||= 0
      @@count += 1
    end

    def total
      rows.sum { |r| r[:amount].to_f }
    end

    def to_s
      lines = rows.map do |row|
        format("%-20s %10.2f", row[:name], row[:amount])
      end
      "#{title}\n#{lines.join("\n")}\nTotal: #{'%.2f' % total}"
    end

    def self.from_json(text)
      data = JSON.parse(text, symbolize_names: true)
      new(data[:title], data[:rows]) if data.is_a?(Hash) && data.key?(:title)
    rescue JSON::ParserError => e
      warn "bad report: #{e.message}"
      nil
    end
  end
end

puts Reports::Summary.new('Q1', [{ name: 'a', amount: 1.5 }]).to_s unless ENV['QUIET']
pattern = /^\d{3}-[a-z]+$/i
